// What the fuzz targets share: a property check that stops the fuzzer, the split of an
// input into arguments, and the machines a run starts from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/test_platform.h"

namespace orvelt::fuzzing {

// A broken property is a crash, so that libFuzzer keeps the input that broke it.
void require(bool holds, const char* property);

// Command-line arguments cannot hold a zero byte: each zero ends an argument.
std::vector<std::string> splitAtZeros(const uint8_t* data, size_t size);

// The display text and the export lines of all six groups.
std::string displayAll(const Catalog& catalog);
std::string exportAll(const Catalog& catalog);

// Areas the program itself leaves behind: the header alone, the worked image, the worked
// display example with USERDEVICE pairs and a preload profile, and an area filled to its
// last byte. `choice` is taken modulo their number.
constexpr int kStartingAreas = 4;
MachineState startingMachine(int choice, uint8_t block2, uint8_t block3);

constexpr const char* kNotSupported = "Does not support this system.";
constexpr const char* kConfirmationHeading =
    "The updated contents of the user information area are:\n\n";
constexpr const char* kConfirmationQuestion =
    "Are you sure you want to write the updated contents?";

}  // namespace orvelt::fuzzing
