# Recursion in one statement: naive Fibonacci whose two calls and the
# choice between them are one return, fib(d) repeated r times.
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) }
BEGIN {
    d = ARGV[1]; r = ARGV[2]
    t = 0
    for (i = 0; i < r; i++) t += fib(d)
    printf("%.0f\n", t)
}
