// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's controls as a test reaches them: by their object names,
// since the members that hold them are the window's private ones.
#pragma once

#include "controls/OrvaneListBox.h"
#include "main_window/FormControls.h"
#include "main_window/HistoryGrid.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Gauge.h"
#include "vcl/TrayIcon.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>
#include <memory>
#include <stdexcept>
#include <string>

struct FormControls {
    explicit FormControls(const QWidget& form) {
#define WISPEL_FIND_CONTROL(Type, name) name = find<Type>(form, #name);
        WISPEL_FORM_CONTROLS(WISPEL_FIND_CONTROL)
#undef WISPEL_FIND_CONTROL
    }

#define WISPEL_DECLARE_CONTROL(Type, name) Type* name = nullptr;
    WISPEL_FORM_CONTROLS(WISPEL_DECLARE_CONTROL)
#undef WISPEL_DECLARE_CONTROL

    // The one object of that name and type in the window itself: the
    // dialogs it owns (whose controls may share names) are not looked into.
    template <typename T> static T* find(const QWidget& form, const char* name) {
        T* found = nullptr;
        for (T* candidate : form.findChildren<T*>(QString::fromLatin1(name))) {
            if (!inWindow(candidate, form))
                continue;
            if (found)
                throw std::logic_error(std::string("two controls named ") + name);
            found = candidate;
        }
        if (!found)
            throw std::logic_error(std::string("no control named ") + name);
        return found;
    }

private:
    static bool inWindow(const QObject* object, const QWidget& form) {
        for (const QObject* p = object->parent(); p; p = p->parent()) {
            if (p == &form)
                return true;
            const auto* w = qobject_cast<const QWidget*>(p);
            if (w && w->isWindow() && (w->windowType() == Qt::Dialog))
                return false;
        }
        return false;
    }
};

inline FormControls ui(const QWidget& form) {
    return FormControls(form);
}
inline FormControls ui(const QWidget* form) {
    return FormControls(*form);
}
template <typename Window> FormControls ui(const std::unique_ptr<Window>& form) {
    return FormControls(*form);
}
