// Linked with the whole of a program's library and the Console's core alone: the link fails
// if anything in the library calls into the platform layer, whatever it included or declared.
int main() { return 0; }
