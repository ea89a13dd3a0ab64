// The unit tests' main: the file operations that some of them call work in
// a file layer of their own, made afresh for every test as every run makes
// one. What one test's operations kept (the current directory they held
// among it) never reaches the next, which may stand in another directory.
#include <gtest/gtest.h>

#include <optional>

#include "files/file_layer.h"

namespace {

class FileLayerPerTest : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    layer_.emplace(block_);
    inForce_.emplace(*layer_);
  }
  void OnTestEnd(const testing::TestInfo&) override {
    inForce_.reset();
    layer_.reset();
  }

 private:
  quorvex::host::ReadBlock block_;
  std::optional<quorvex::FileLayer> layer_;
  std::optional<quorvex::FileLayerScope> inForce_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FileLayerPerTest);
  return RUN_ALL_TESTS();
}
