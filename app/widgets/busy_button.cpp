/*
 * Swaps a button's icon or whole content for a spinner and later puts it back. The label and icon
 * are kept in members, because the ones in QPushButton are blanked while busy; setBusy(false)
 * restores from these copies.
 */
#include "widgets/busy_button.h"

#include "widgets/spinner.h"

#include <QPixmap>

BusyButton::BusyButton(const QString& text, const QIcon& icon, SpinnerPlace place, int spinnerSize, QWidget* parent)
    : QPushButton(icon, text, parent), m_text(text), m_icon(icon), m_place(place)
{
    m_spinner = new Spinner(spinnerSize, 2, Qt::white, this);
    m_spinner->hide();
    setCursor(Qt::PointingHandCursor);
}

void BusyButton::setLabel(const QString& text)
{
    m_text = text;
    // While the spinner replaces the content, the new text is just stored and appears when the
    // button stops being busy.
    if (!m_busy || m_place == SpinnerPlace::Icon) {
        setText(text);
    }
}

void BusyButton::setBusy(bool busy)
{
    m_busy = busy;
    setEnabled(!busy);
    if (busy) {
        if (m_place == SpinnerPlace::Content) {
            // Keep the width the text gave the button.
            setMinimumWidth(qMax(minimumWidth(), sizeHint().width()));
            // Cleared after the width was measured, as an empty button asks for less.
            setText(QString());
            setIcon(QIcon());
        } else {
            // A transparent icon of the same size keeps the text from shifting.
            QPixmap blank(iconSize());
            blank.fill(Qt::transparent);
            setIcon(QIcon(blank));
        }
    } else {
        setText(m_text);
        setIcon(m_icon);
    }
    m_spinner->setVisible(busy);
    placeSpinner();
}

void BusyButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    placeSpinner();
}

void BusyButton::placeSpinner()
{
    const QSize s = m_spinner->size();
    if (m_place == SpinnerPlace::Content) {
        m_spinner->move((width() - s.width()) / 2, (height() - s.height()) / 2);
        return;
    }
    // The icon sits left of the text; both are centred together.
    const int textWidth = fontMetrics().horizontalAdvance(m_text);
    const int contentWidth = iconSize().width() + 4 + textWidth;
    // Centres the spinner on the icon: at width 120, icon 16, text 50 and spinner 14, the content
    // is 70 wide and x is 25 + 1 = 26.
    const int x = (width() - contentWidth) / 2 + (iconSize().width() - s.width()) / 2;
    // x goes negative when the content is wider than the button.
    m_spinner->move(qMax(0, x), (height() - s.height()) / 2);
}
