| A rate routine that writes its call's number into register 0 and, at its
| fifth call, reads the STe's DMA sound registers.
init:   rts
exit:   rts
play:   lea     count(%pc), %a0
        addq.b  #1, (%a0)
        move.b  #0, 0xffff8800
        move.b  (%a0), 0xffff8802
        cmp.b   #5, (%a0)
        bne.s   1f
        move.b  0xffff8901, %d0
1:      rts
count:  .byte   0
        .even
