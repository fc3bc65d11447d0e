; Unpacks the run-length pairs after it (count, byte; a count of 0 ends them) into the screen.
        org 40000
        ld hl, packed
        ld de, 16384
run:    ld b, (hl)
        inc hl
        ld a, b
        or a
        ret z
        ld a, (hl)
        inc hl
fill:   ld (de), a
        inc de
        djnz fill
        jr run
packed:
