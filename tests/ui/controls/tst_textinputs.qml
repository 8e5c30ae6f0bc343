import QtQuick
import QtQuick.Controls.Basic
import QtTest
import com.tarnwick.vand_ui

Item {
    id: top
    width: 400
    height: 300

    RecessedTextInput {
        id: input
        x: 10
        y: 10
        width: 200
        text: "Hello world"
    }

    RecessedTextInput {
        id: other
        x: 10
        y: 60
        width: 200
        text: "Other"
    }

    CustomTextInput {
        id: plain
        x: 10
        y: 120
        width: 200
    }

    SignalSpy { id: plainFinished; target: plain; signalName: "editingFinished" }
    SignalSpy { id: inputFinished; target: input; signalName: "editingFinished" }

    TestCase {
        name: "TextInputs"
        when: windowShown

        function init() {
            input.editable = true;
            input.text = "Hello world";
            other.forceActiveFocus();
        }

        function test_focus_selects_all() {
            input.forceActiveFocus();
            verify(input.field.activeFocus);
            compare(input.field.selectedText, "Hello world");
            verify(findChild(input, "focusBorder").visible);
        }

        function test_tab_into_field_selects_all() {
            other.forceActiveFocus();
            keyClick(Qt.Key_Tab, Qt.ShiftModifier);
            tryVerify(() => input.field.activeFocus);
            compare(input.field.selectedText, "Hello world");
        }

        function test_copy_and_cut_follow_selection() {
            // The menu is built by the first right click.
            compare(findChild(input, "contextMenu"), null);
            mouseClick(input, 20, 5, Qt.RightButton);
            const menu = findChild(input, "contextMenu");
            verify(menu);
            tryVerify(() => menu.opened);
            menu.close();
            tryVerify(() => !menu.visible);
            input.forceActiveFocus();
            verify(findChild(menu, "copyAction").enabled);
            input.field.deselect();
            verify(!findChild(menu, "copyAction").enabled);
            verify(!findChild(menu, "cutAction").enabled);
            verify(findChild(menu, "pasteAction").enabled);
            mouseClick(input, 20, 5, Qt.RightButton);
            tryVerify(() => menu.opened);
            compare(menu.x, 0);
            compare(menu.y, 0);
            menu.close();
            tryVerify(() => !menu.visible);
        }

        // The entry of the field's menu that holds the action.
        function menuEntry(menu, actionName) {
            for (let i = 0; i < menu.count; ++i) {
                const entry = menu.itemAt(i);
                if (entry && entry.action && entry.action.objectName === actionName)
                    return entry;
            }
            fail("no menu entry for " + actionName);
        }

        // After an entry of the field's menu the keys reach the field again,
        // where the entry left the cursor: Return finishes the editing,
        // typing goes in there. The clipboard holds "world".
        function test_focus_returns_after_menu_entry_data() {
            return [
                { tag: "Copy", action: "copyAction", from: 6, to: 11, typed: "Hello z" },
                { tag: "Cut", action: "cutAction", from: 6, to: 11, typed: "Hello z" },
                { tag: "Paste", action: "pasteAction", from: 5, to: 5, typed: "Helloworldz world" },
            ];
        }

        function test_focus_returns_after_menu_entry(data) {
            input.forceActiveFocus();
            input.field.select(6, 11);
            input.field.copy();
            input.field.select(data.from, data.to);
            mouseClick(input, 20, 5, Qt.RightButton);
            const menu = findChild(input, "contextMenu");
            tryVerify(() => menu.opened);
            const entry = menuEntry(menu, data.action);
            verify(entry.enabled);
            mouseClick(entry);
            tryVerify(() => !menu.visible);
            tryVerify(() => input.field.activeFocus);
            keyClick(Qt.Key_Z);
            compare(input.text, data.typed);
            inputFinished.clear();
            keyClick(Qt.Key_Return);
            compare(inputFinished.count, 1);
        }

        function test_read_only_look() {
            const background = findChild(input, "background");
            input.editable = false;
            compare(background.color, Qt.lighter(Qt.lighter(theme.default_bg_color, 1.25), .8));
            compare(input.field.color, Qt.lighter(theme.default_text_color, 0.8));
        }

        function test_plain_field_return_inserts_line_break() {
            const edit = findChild(plain, "textEdit");
            edit.forceActiveFocus();
            keyClick(Qt.Key_A);
            keyClick(Qt.Key_Return);
            keyClick(Qt.Key_B);
            compare(plain.text, "a\nb");
            compare(plainFinished.count, 0);
            other.forceActiveFocus();
            compare(plainFinished.count, 1);
        }

        VandTheme { id: theme }
    }
}
