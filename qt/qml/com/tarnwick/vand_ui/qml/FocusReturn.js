.pragma library

// A popup that closes hands the keyboard focus to its window's content, where
// no key does anything. The control it was opened from takes it back, unless
// another control took it meanwhile (the press that closed the popup).
function takeBack(control, window) {
    if (!control || !window || control.activeFocus)
        return;
    const holder = window.activeFocusItem;
    if (holder && !holds(holder, control))
        return;
    control.forceActiveFocus();
}

function holds(ancestor, item) {
    for (let parent = item.parent; parent; parent = parent.parent) {
        if (parent === ancestor)
            return true;
    }
    return false;
}
