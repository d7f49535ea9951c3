/* T: a static program that does nothing; the floor of one exec. */
int main(void) { return 0; }
