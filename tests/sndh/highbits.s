| A rate routine that writes the bits the YM does not keep: register 1
| (tone A's coarse period, 4 bits) as 0xf1 and register 8 (volume A, 5
| bits) as 0xef, which a YM6's frame would read as effect bits.
init:   rts
exit:   rts
play:   move.b  #1, 0xffff8800
        move.b  #0xf1, 0xffff8802
        move.b  #8, 0xffff8800
        move.b  #0xef, 0xffff8802
        rts
