// Entry point of both programs; start-up is built by the driver.
int main(int, char **) { return 0; }
