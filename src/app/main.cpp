#include <cstdio>

int main()
{
    std::puts("Remessor: the window is not built yet.");
    return 0;
}
