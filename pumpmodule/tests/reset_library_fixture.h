#pragma once
// The built library with a module that never answers: the failures escalate to a master
// reset. Each unanswered poll costs the link's 2 s, so an escalation takes about 12 s.
#include "library_fixture.h"

class VormicResetLibraryTest : public VormicLibraryFixture {
  protected:
    static constexpr int kEscaladaMs = 40000;

    void SetUp() override {
        VormicLibraryFixture::SetUp();
        if (HasFatalFailure()) return;
        modules.SetSilent(1, true);
        Plug();
    }
};
