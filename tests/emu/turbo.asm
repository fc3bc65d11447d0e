; A turbo loader of our own: 6912 bytes into the screen from pulses of its own timing, each
; pulse measured by counting rounds of a 45 T-state loop. After a pilot of long pulses (about
; 44 rounds) the first short one is the sync; then each bit is a pair of pulses, about 20
; rounds for a 0 and 40 for a 1.
        org 32768
        di
        ld ix, 16384
        ld de, 6912
        in a, (0xfe)
        and 0x40
        ld c, a          ; the level last seen
pilot:  call edge
        ld a, b
        cp 30
        jr nc, pilot     ; a pilot pulse
        call edge        ; the second sync pulse
nbyte:   ld l, 1          ; the marker bit shifts out after 8 bits
nbit:   call edge
        ld h, b
        call edge
        ld a, b
        add a, h
        cp 30            ; carry for a 0
        ccf
        rl l
        jr nc, nbit
        ld (ix+0), l
        inc ix
        dec de
        ld a, d
        or e
        jr nz, nbyte
        ei
        ret

; B: the rounds until the level changes, at most 255.
edge:   ld b, 0
wait:   in a, (0xfe)
        and 0x40
        cp c
        jr nz, changed
        inc b
        jr nz, wait
        dec b
        jr wait
changed:
        ld c, a
        ret
