| A start routine that never returns.
        .text
        bra.w   init
        bra.w   init
        bra.w   init
        .ascii  "SNDH"
TAGS
        .ascii  "HDNS"
        .even
init:   bra.s   init
