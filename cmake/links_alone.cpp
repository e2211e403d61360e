// The whole of one layer linked with only the layers it uses: a call into a layer above has
// no definition here, and the link fails.
int main() { return 0; }
