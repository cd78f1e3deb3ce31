| A rate routine that reads far beyond the file (RAM the tune never wrote
| reads 0) and writes what it read, plus 1, into register 0.
init:   rts
exit:   rts
play:   move.b  0x300000, %d0
        addq.b  #1, %d0
        move.b  #0, 0xffff8800
        move.b  %d0, 0xffff8802
        rts
