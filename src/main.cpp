#include <cstdio>

int main() {
    std::puts("Ostrel Vivividi");
    return 0;
}
