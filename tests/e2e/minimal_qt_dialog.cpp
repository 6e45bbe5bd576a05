// The yardstick for the desktop program's start: a minimal Qt Widgets program
// that shows one window built from the counter's dialog template (the same
// controls, font and dialog-unit geometry), and nothing else. It runs until
// it is killed.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "app/res/resources.h"

namespace {

int ToPixels(int units, int base, int perBase) {
  return (units * base + perBase / 2) / perBase;
}

QWidget* MakeControl(const ControlTemplate& c, QWidget* parent) {
  const QString text = QString::fromStdString(c.text);
  switch (c.kind) {
    case ControlKind::kLabel:
      return new QLabel(text, parent);
    case ControlKind::kEdit:
      return new QLineEdit(parent);
    case ControlKind::kPushButton:
      return new QPushButton(text, parent);
    case ControlKind::kCheckBox:
      return new QCheckBox(text, parent);
    case ControlKind::kDropDownList:
      return new QComboBox(parent);
    case ControlKind::kGroupBox:
      return new QGroupBox(text, parent);
    case ControlKind::kIcon:
      return new QLabel(parent);
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const DialogTemplate& templ = CounterDialogTemplate();
  QWidget window;
  window.setFont(QFont(QString::fromStdString(templ.fontName), templ.fontPointSize));
  const QFontMetrics metrics(window.font());
  const int baseX =
      (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) /
      2;
  const int baseY = metrics.height();
  window.setWindowTitle("Minimal Qt dialog");
  window.setFixedSize(ToPixels(templ.cx, baseX, 4), ToPixels(templ.cy, baseY, 8));
  for (const ControlTemplate& c : templ.controls) {
    QWidget* control = MakeControl(c, &window);
    control->setGeometry(ToPixels(c.x, baseX, 4), ToPixels(c.y, baseY, 8), ToPixels(c.cx, baseX, 4),
                         ToPixels(c.cy, baseY, 8));
  }
  window.show();
  return application.exec();
}
