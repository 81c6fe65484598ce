# Numeric loop: integer arithmetic kept below 2**31.
BEGIN {
    t = 0
    for (i = 0; i < n; i++) t = (t + (i % 1000) * (i % 997)) % 1000000007
    printf("%.0f\n", t)
}
