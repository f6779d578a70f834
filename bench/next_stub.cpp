// Stands in for "MENU1" and "DESIGN" at the end of a measured run: the hand-over lands here
// and the run is over, so only the measured program's own work is counted.
int main() { return 0; }
