// Runs the window tests headless, inside the application object that the
// program itself uses, set up as the program sets it up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "startup.h"

bool JapaneseTranslationLoaded = false;

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int programOnlyCount = 1;
  korvane::window::Application application(programOnlyCount, argv);
  JapaneseTranslationLoaded = korvane::window::InitializeApplication(application);
  return RUN_ALL_TESTS();
}
