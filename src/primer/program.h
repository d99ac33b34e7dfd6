#pragma once
// The program's run: the title, the window and its start-up, the message loop.
#include <functional>

class TFormTavuri;

struct TavriRun {
  // Runs after the window is made and before its start-up (tests and figures set it up).
  std::function<void(TFormTavuri *)> BeforeCreate;
  // Runs once, when the window's first frame has been painted.
  std::function<void()> FirstPaint;
};

// Needs the application object; returns the loop's exit code.
int RunTavri(const TavriRun &run = {});
