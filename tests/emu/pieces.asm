; Loads a screen in two headerless pieces through the ROM's LD-BYTES, as many custom loaders
; do: pixels of the top 1.5 thirds, then the rest with the attributes.
        org 32768
        ld ix, 16384
        ld de, 3072
        ld a, 0xff
        scf
        call 0x0556
        ld ix, 16384 + 3072
        ld de, 3840
        ld a, 0xff
        scf
        call 0x0556
        ret
