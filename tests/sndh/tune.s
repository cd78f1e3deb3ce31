| A tune of one routine: the start routine sets the mixer and a volume and
| keeps the tune's number; the rate routine writes its call's number into
| register 0 and the tune's number into register 1. The generator puts the
| SNDH header before it.
init:   move.b  #7, 0xffff8800
        move.b  #0x3e, 0xffff8802
        move.b  #8, 0xffff8800
        move.b  #15, 0xffff8802
        lea     count(%pc), %a0
        clr.b   (%a0)
        move.b  %d0, 1(%a0)
        rts
exit:   rts
play:   lea     count(%pc), %a0
        addq.b  #1, (%a0)
        move.b  #0, 0xffff8800
        move.b  (%a0), 0xffff8802
        move.b  #1, 0xffff8800
        move.b  1(%a0), 0xffff8802
        rts
count:  .byte   0, 0
        .even
