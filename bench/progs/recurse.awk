# Recursive function: naive Fibonacci.
function fib(k) {
    if (k < 2) return k
    return fib(k - 1) + fib(k - 2)
}
BEGIN { printf("%.0f\n", fib(n)) }
