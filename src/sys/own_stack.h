// A second flow of control on a stack of its own, which is left for good.
//
// A resident program's pop-up starts every activation on a fresh stack and
// leaves it by jumping back to where it was entered, abandoning whatever
// the activation had on that stack (nothing returns through its calls).
// The stack is host memory, allocated once and reused from its top; only
// one activation runs at a time, and the entering side waits until it ends.
// Nothing on the frames left behind is destroyed: what they hold on the
// host's heap is lost, so the code that can be left from keeps its state in
// fixed records.
#pragma once

namespace docview {

// Runs `body` on the own stack, from its top, and returns when `body` calls
// LeaveOwnStack (or returns). An exception that leaves `body` is carried
// over and thrown again here, on the entering side. Called while already on
// the own stack, it runs `body` in place.
void RunOnOwnStack(void (*body)());
// Back to the RunOnOwnStack that started the activation; never returns.
// Off the own stack it does nothing and returns.
void LeaveOwnStack();
bool OnOwnStack();
// Where the own stack begins and ends (tests: a fresh activation starts
// near its top).
const void* OwnStackBase();
const void* OwnStackTop();

}  // namespace docview
