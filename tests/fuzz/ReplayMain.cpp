// Runs the fuzz target over every file of a corpus folder: the fuzzer's findings stay tests.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size);

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: container_fuzz_replay CORPUS_DIR\n";
        return 2;
    }
    int files = 0;
    // Subfolders are not entered, since the iterator is not recursive.
    for (const auto& e : std::filesystem::directory_iterator(argv[1])) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        // The parentheses around the first iterator keep this from being parsed as a function
        // declaration.
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++files;
    }
    std::cout << "replayed " << files << " inputs\n";
    // A folder without regular files gives 1, so a wrong but existing folder does not pass as a
    // replay.
    return files > 0 ? 0 : 1;
}
