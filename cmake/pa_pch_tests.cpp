// Carries the precompiled headers shared by the tests.
int main() {
    return 0;
}
