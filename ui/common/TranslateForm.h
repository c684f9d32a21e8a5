// TranslateForm: replaces the text numbers a window was designed with by their texts.
//
// A text is replaced only when its leading digits form a number other than 0, so literal
// captions ("&Affichage", "-", "x.x.x", "") stay as designed. A missing text raises
// TextError to the caller, as a design fault should. Call it once, before the window shows.
#pragma once

class QWidget;

namespace korvane {

void TranslateForm(QWidget *form);

} // namespace korvane
