// The unit tests' main: the file operations that some of them call work in
// a file layer of their own, in force for the whole run of the tests.
#include <gtest/gtest.h>

#include "files/file_layer.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  quorvex::FileLayer layer;
  quorvex::FileLayerScope inForce(layer);
  return RUN_ALL_TESTS();
}
