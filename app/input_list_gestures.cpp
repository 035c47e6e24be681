#include "input_list_gestures.h"

namespace qng {

void InputListGestures::mouseDown() {}
void InputListGestures::itemClicked(int) {}
void InputListGestures::mouseMove(const QPoint&) {}
void InputListGestures::mouseUp() {}
void InputListGestures::keyDown(int) {}
void InputListGestures::doubleClick() {}

}  // namespace qng
