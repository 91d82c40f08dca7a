# The fuzz targets, tests/fuzz/NAME_fuzzer.cpp, each with its seed corpus in
# tests/fuzz/corpus/NAME: built with libFuzzer by tests/fuzz/CMakeLists.txt, and replayed on
# their corpora in every build by tests/CMakeLists.txt.
set(QBCONV_FUZZERS
  conversion_fuzzer
  screen_fuzzer
  text_file_fuzzer
  text_pool_fuzzer)
