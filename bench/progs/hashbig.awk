# A large hash: n keys stored, then every one read back.
BEGIN {
    for (i = 0; i < n; i++) h["k" i] = i
    t = 0
    for (i = 0; i < n; i++) t += h["k" i]
    printf("%.0f\n", t)
}
