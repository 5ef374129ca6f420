#pragma once
// What the expert dialog shows for the parameter in focus: the hint, a keyed section of the page "hints.htm", and
// the preview record, which says what sample to slice, from where to look at it and what to emphasise.
#include <QByteArray>
#include <QString>

// The preview of one parameter key.
struct HintPreview
{
    QByteArray object;        // base name of a built-in sample project (".stprj"); empty: no sliced preview
    int highlight = 0;        // the preview highlight kind (GlViewer::setPreviewHighlight); -1 none
    int layer = 0;            // top layer drawn, counted above the raft; 1000 draws all
    int colorMode = 0;        // ColorMode of the G-code
    QByteArray camera;        // Base64 of a Camera's JSON
    QByteArray sectionPlanes; // Base64 of a SectionPlanes' JSON
};

// The sections of the page that list the key among the comma-separated keys of their "$" header line (trimmed,
// compared case-insensitively), in page order; every body line trimmed and ended by "\n". Empty when none does.
// Lines before the first header belong to no section.
QByteArray hintsFor(const QByteArray &page, const QByteArray &key);
// hintsFor on "hints.htm", read at every call: a file of that name beside the program replaces the built-in one.
// A missing page throws the resource lookup's text.
QByteArray loadHints(const QByteArray &key);
// Shown for a key without a hint.
extern const char *const noHintText;
// The rich text the dialog shows for a parameter key: the hints of "Adjustments" for the factor keys, else the
// key's own; noHintText where there are none.
QString hintText(const QByteArray &key);

// The record of a key; null for a key the table does not know, which has no preview either.
const HintPreview *hintPreview(const QByteArray &key);
// The one empty record of the twenty feed-rate and extrusion factor keys ("FFPerimeter" .. "EFInnerHair"), told
// apart from the others by its address: its hint is "Adjustments" and the feed rates show as a moving head.
const HintPreview &factorHintPreview();
// The view of the moving head; only its camera is used.
const HintPreview &feedRatePreview();
