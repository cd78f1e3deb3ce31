| A start routine that never returns.
init:
exit:
play:   bra.s   init
