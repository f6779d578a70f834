// The reference for start-up and memory: the least a C++ program that asks one question does,
// write one line and wait for the answer line.
#include <iostream>
#include <string>

int main() {
    std::cout << "Hit enter when ready." << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}
