/*
 * Gives the application one light look in three layers: a widget style, a palette and a
 * stylesheet. installApplicationStyle() puts them on the running QApplication in that order,
 * taking the palette from lightPalette() and the sheet from applicationStyleSheet(). Both builders
 * read their named colours from the same CVColor constants, so a change there reaches both layers.
 * The sheet finds widgets by class, object name or property, so a widget gets a special look only
 * when the code that creates it sets the matching name or property.
 */
#include "controls/CVStyle.h"

#include "controls/CVColor.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace CVStyle {

// Serves the parts that the stylesheet has no rule for, such as selections, links and tooltips.
// Roles not set here, Mid and Shadow among them, stay as the default-constructed palette has them.
QPalette lightPalette()
{
    using namespace CVColor;
    QPalette p;
    // Without a group argument, setColor() writes the role for the active, inactive and disabled
    // groups at once.
    p.setColor(QPalette::Window, colorWithHexString(kContentBackground));
    p.setColor(QPalette::WindowText, colorWithHexString(kText));
    p.setColor(QPalette::Base, colorWithHexString(kCardBackground));
    p.setColor(QPalette::AlternateBase, colorWithHexString(kContentBackground));
    p.setColor(QPalette::Text, colorWithHexString(kText));
    p.setColor(QPalette::Button, colorWithHexString(kCardBackground));
    p.setColor(QPalette::ButtonText, colorWithHexString(kText));
    p.setColor(QPalette::PlaceholderText, colorWithHexString(kSecondaryText));
    p.setColor(QPalette::Highlight, colorWithHexString(kAccent));
    p.setColor(QPalette::HighlightedText, colorWithHexString(kMenuText));
    p.setColor(QPalette::Link, colorWithHexString(kAccent));
    p.setColor(QPalette::ToolTipBase, colorWithHexString(kCardBackground));
    p.setColor(QPalette::ToolTipText, colorWithHexString(kText));
    // The disabled overrides have to follow the general calls. Placed earlier, the disabled Text
    // set here would be overwritten with kText by the call that fills all groups.
    p.setColor(QPalette::Disabled, QPalette::Text, colorWithHexString(kSecondaryText));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, colorWithHexString(kSecondaryText));
    p.setColor(QPalette::Disabled, QPalette::WindowText, colorWithHexString(kSecondaryText));
    return p;
}

// Heights in the sheet are content heights, so a button is 30 plus two 1 px borders, 32 in all,
// and a field 28 plus 2, 30. Sideways a button's edge takes 1 + 16 = 17 px, and with the focus
// ring 2 + 15 = 17. Rule order matters where selectors are equally specific: QPushButton:disabled
// and QPushButton[primary="true"] tie, and the later one wins, so a disabled primary button keeps
// its white text. Property selectors are evaluated when a widget is polished; changing role,
// rowState or primary on a widget already shown needs a fresh polish to take effect.
QString applicationStyleSheet()
{
    using namespace CVColor;
    // Sizes follow the 8 px grid: buttons 32 high, fields 30, radii 6 and 10. Focus rings are
    // accent; where accent would not show (a filled primary button, the dark menu pane) they
    // take the text or the menu colour. A 2 px ring gives up 1 px of padding so nothing moves;
    // the ring replaces the style's own focus frame (outline).
    QString css = QStringLiteral(R"(
QLabel { color: %TEXT%; }
QLabel#heading { font-size: 22px; font-weight: 600; color: %TEXT%; }
QLabel#explanation { font-size: 13px; color: %SECONDARY%; }
QPushButton { min-height: 30px; max-height: 30px; padding: 0 16px; border-radius: 6px;
  border: 1px solid %FIELD%; background: %CARD%; color: %TEXT%; }
QPushButton:hover { border-color: %ACCENT%; }
QPushButton:pressed { background: %BG%; }
QPushButton:disabled { color: %SECONDARY%; background: %BG%; }
QPushButton[primary="true"] { background: %ACCENT%; border: 1px solid %ACCENT%; color: #FFFFFF; }
QPushButton[primary="true"]:pressed { background: %ACCENTPRESSED%; border-color: %ACCENTPRESSED%; }
QPushButton[primary="true"]:disabled { background: %ACCENTDISABLED%; border-color: %ACCENTDISABLED%; }
QPushButton:focus { border: 2px solid %ACCENT%; padding: 0 15px; outline: none; }
QPushButton[primary="true"]:focus { border: 2px solid %TEXT%; padding: 0 15px; }
QPushButton#menuButton { background: rgba(255,255,255,0.12); border: 1px solid rgba(255,255,255,0.45);
  color: %MENUTEXT%; }
QPushButton#menuButton:hover { background: rgba(255,255,255,0.22); }
QPushButton#menuButton:disabled { color: rgba(255,255,255,0.5); border-color: rgba(255,255,255,0.2); }
QPushButton#menuButton:focus { border: 2px solid %MENUTEXT%; padding: 0 15px; outline: none; }
QToolButton#backButton { color: %MENUTEXT%; background: transparent; border: 1px solid transparent; border-radius: 6px;
  font-size: 13px; padding: 4px 6px; }
QToolButton#backButton:hover { background: rgba(255,255,255,0.12); }
QToolButton#backButton:focus { border: 1px solid %MENUTEXT%; outline: none; }
QToolButton#backButton:disabled { color: rgba(255,255,255,0.4); background: transparent; }
QLineEdit { min-height: 28px; max-height: 28px; border: 1px solid %FIELD%; border-radius: 6px; padding: 0 8px;
  background: %CARD%; color: %TEXT%; }
QLineEdit:focus { border: 2px solid %ACCENT%; }
QLineEdit:read-only { border: none; background: transparent; color: %SECONDARY%; }
QScrollArea#contentScroll, QWidget#contentScrollViewport { background: transparent; border: none; }
QMessageBox { background: %CARD%; }
QMessageBox QLabel { color: %TEXT%; }
QMessageBox QLabel#qt_msgbox_label { font-weight: 600; min-width: 340px; }
QMessageBox QLabel#qt_msgbox_informativelabel { min-width: 340px; }
QLabel[role="fieldLabel"] { font-size: 12px; font-weight: 600; color: %SECONDARY%; }
QLabel[role="cardTitle"] { font-size: 17px; font-weight: 600; color: %TEXT%; background: transparent; }
QLabel[role="cardText"] { font-size: 13px; color: %SECONDARY%; background: transparent; }
QWidget[role="card"] { background: %CARD%; border: 1px solid %BORDER%; border-radius: 10px; }
QWidget[role="card"] QLabel { background: transparent; }
QPushButton[role="textButton"] { border: none; background: transparent; color: %ACCENT%; }
QPushButton[role="textButton"]:hover { text-decoration: underline; }
QPlainTextEdit { border: 1px solid %FIELD%; border-radius: 6px; padding: 4px 4px; background: %CARD%; color: %TEXT%; }
QPlainTextEdit:focus { border: 2px solid %ACCENT%; }
QScrollArea#certificateList, QWidget#certificateListContent { background: transparent; border: none; }
QFrame#certificateCard { background: %CARD%; border: 1px solid %BORDER%; border-radius: 10px; }
QLabel#certificateTitle { font-size: 15px; font-weight: 600; color: %TEXT%; }
QLabel[role="fieldCaption"] { font-size: 12px; color: %SECONDARY%; }
QLabel[role="fieldValue"] { font-size: 13px; color: %TEXT%; }
QLabel#fingerprintValue { font-family: monospace; font-size: 12px; }
QLabel#trustMessage, QLabel[role="errorMessage"] { font-size: 13px; color: %DESTRUCTIVE%; }
QWidget[role="listRow"] { background: %CARD%; border: none; border-bottom: 1px solid %BORDER%; }
QWidget[role="listRow"] QLabel { background: transparent; }
QLabel[role="rowTitle"] { font-size: 15px; font-weight: 600; color: %TEXT%; }
QLabel[role="rowDetail"] { font-size: 12px; color: %SECONDARY%; }
QLabel[rowState="update"] { font-size: 12px; font-weight: 600; color: %WARNING%; }
QLabel[rowState="expired"] { font-size: 12px; font-weight: 600; color: %EXPIRED%; }
QLabel[rowState="valid"] { font-size: 12px; color: %SECONDARY%; }
)");
    // Each token is closed by a percent sign at both ends, so none matches inside another:
    // %ACCENT% does not occur in %ACCENTPRESSED%, nor %TEXT% in %MENUTEXT%. The order of the
    // replacements is therefore free. A token added to the sheet needs its own line here, or it
    // stays in the text as an invalid colour.
    css.replace(QStringLiteral("%BG%"), kContentBackground)
        .replace(QStringLiteral("%TEXT%"), kText)
        .replace(QStringLiteral("%SECONDARY%"), kSecondaryText)
        .replace(QStringLiteral("%ACCENTPRESSED%"), kAccentPressed)
        .replace(QStringLiteral("%ACCENTDISABLED%"), kAccentDisabled)
        .replace(QStringLiteral("%ACCENT%"), kAccent)
        .replace(QStringLiteral("%FIELD%"), kFieldBorder)
        .replace(QStringLiteral("%CARD%"), kCardBackground)
        .replace(QStringLiteral("%MENUTEXT%"), kMenuText)
        .replace(QStringLiteral("%BORDER%"), kCardBorder)
        .replace(QStringLiteral("%DESTRUCTIVE%"), kDestructive)
        .replace(QStringLiteral("%WARNING%"), kWarning)
        .replace(QStringLiteral("%EXPIRED%"), kExpired);
    return css;
}

void installApplicationStyle()
{
    // The cast gives null when there is no application object yet, or when it is a plain
    // QCoreApplication without widgets; nothing is styled then.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // The mark is kept on the application object and not in a static variable, so a second
    // QApplication created later in the same process is styled as well. An unset property reads as
    // false.
    if (!app || app->property("corvaneStyled").toBool())
        return;
    app->setProperty("corvaneStyled", true);
    // The style goes first because switching styles can reset the application palette, which would
    // undo the colours set below. QApplication takes ownership of the new style. If the factory
    // has no Fusion, the current style stays and still receives the palette and the sheet.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(lightPalette());
    app->setStyleSheet(applicationStyleSheet());
}

} // namespace CVStyle
