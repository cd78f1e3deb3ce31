; A routine of about 10,000 T-states a frame: a delay loop of 384 rounds
; of 26 T-states, then register 0 takes the frame's count.
        org 0xc000
init:   ret
play:   ld bc, 384
.wait:  dec bc
        ld a, b
        or c
        jr nz, .wait
        ld a, (count)
        inc a
        ld (count), a
        ld bc, 0xfffd
        ld e, 0
        out (c), e
        ld bc, 0xbffd
        out (c), a
        ret
count:  db 0
