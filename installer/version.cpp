namespace korsetup {
extern const char kVersion[] = "1.2a";
}
