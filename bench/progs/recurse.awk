# Recursive function: naive Fibonacci, repeated.
function fib(k) {
    if (k < 2) return k
    return fib(k - 1) + fib(k - 2)
}
BEGIN {
    t = 0
    for (r = 0; r < n; r++) t += fib(18)
    printf("%.0f\n", t)
}
