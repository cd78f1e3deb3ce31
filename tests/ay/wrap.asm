; INIT copies the byte at 0x0018 into register 1: 0xC9 (register 1 keeps
; its low 4 bits) unless a block ran past 0xFFFF into the bottom of memory.
        org 0xe000
init:   ld a, (0x0018)
        ld bc, 0xfffd
        ld e, 1
        out (c), e
        ld bc, 0xbffd
        out (c), a
        ret
play:   ret
