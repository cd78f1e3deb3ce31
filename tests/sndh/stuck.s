| A rate routine that writes its call's number into register 0 and, from
| its fourth call on, never returns.
init:   rts
exit:   rts
play:   lea     count(%pc), %a0
        addq.b  #1, (%a0)
        move.b  #0, 0xffff8800
        move.b  (%a0), 0xffff8802
        cmp.b   #4, (%a0)
        bne.s   1f
0:      bra.s   0b
1:      rts
count:  .byte   0
        .even
