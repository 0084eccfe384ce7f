// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the program's forms: the autostart entry, the network
// tree's nodes and marks, blank removal and the lightening of a colour.
#pragma once

#include <QString>
#include <cstdint>

class QTreeWidget;
class QTreeWidgetItem;

// The value name of the program's autostart entry.
inline const QString AutoStartValueName = QStringLiteral("Wispel for all Windows");

// Read mode (write false): whether the value exists with non-empty text.
// Write mode: writes the value with exePath when enable is set, deletes it
// otherwise, and returns true; a refused change throws
// vcl::ERegistryException and leaves the entry as it was.
bool AutoStartEntry(const QString& valueName, const QString& exePath, bool enable, bool write);

// The state index of a node not yet confirmed by the running scan pass.
constexpr int StaleMark = 7;

// A new node of the network tree; the tree's resort orders such nodes by
// text as the system's locale does: letters first without their case, then
// lower case before upper case.
QTreeWidgetItem* NewNetNode(const QString& text);
// The last node below a group or a provider whose listing was cut: "…",
// greyed, with hint as its tooltip; it sorts after every other node and is
// never saved with the tree.
QTreeWidgetItem* NewCutNode(const QString& hint);
bool IsCutNode(const QTreeWidgetItem* node);
// That order of two texts.
bool NetTextLess(const QString& a, const QString& b);
// The node's text case-folded (kept with the nodes NewNetNode makes, and
// then shared, not made again).
QString NodeFoldedText(const QTreeWidgetItem* node);
// The node is still part of the tree (nodes are compared by address only).
bool NodeInTree(const QTreeWidget* tree, const QTreeWidgetItem* node);

// Depth of a node: 0 for a root.
int NodeLevel(const QTreeWidgetItem* node);

// A node's picture (an index of ilBolls) and its state index, kept with the
// node; -1 while unset.
int NodeImageIndex(const QTreeWidgetItem* node);
void SetNodeImageIndex(QTreeWidgetItem* node, int index);
int NodeStateIndex(const QTreeWidgetItem* node);
void SetNodeStateIndex(QTreeWidgetItem* node, int index);

// Sets the state index of the node and of each following sibling.
void MarkSiblings(QTreeWidgetItem* node, int mark);
// Deletes, with its subtree, the node and each following sibling whose
// state index is StaleMark.
void DeleteMarkedSiblings(QTreeWidgetItem* node);

// The first node in depth-first order whose text equals text, a to z
// compared without case; nullptr when none.
QTreeWidgetItem* FindNodeInTree(const QTreeWidget* tree, const QString& text);
// The same with Latin and Cyrillic letters compared without case: the user's
// search of the tree.
QTreeWidgetItem* SearchNodeInTree(const QTreeWidget* tree, const QString& text);
// The first child of parent whose text equals text, the same way.
QTreeWidgetItem* FindChildNode(const QTreeWidgetItem* parent, const QString& text);

// The text with every blank (character 32) removed.
QString RemoveBlanks(QString text);

// An RGB colour (0x00BBGGRR) made lighter for a hot item: every channel
// raised to at least 70, then 40 added below 215 and 255 from 215 on.
std::uint32_t LightenColor(std::uint32_t rgb);
