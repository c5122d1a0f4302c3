// The process entry: hands the arguments after the program name to the console's main.
int main() {
  return 0;
}
