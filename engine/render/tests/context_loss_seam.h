#pragma once
// The link-time seams of this test program (see CMakeLists.txt): a lost
// context is a failing make-current of a pipeline.
namespace rendertest {
// The next n make-currents of a pipeline fail.
void failNextMakeCurrents(int n);
// Pipelines the filter library has made since the program started.
int pipelinesMade();
// The next n pipeline builds fail; builds asked for so far (made or not).
void failNextPipelineBuilds(int n);
int pipelineBuildsAsked();
// The next wait on that event fails without taking its signal.
void failNextWaitOf(const void* event);
}  // namespace rendertest
