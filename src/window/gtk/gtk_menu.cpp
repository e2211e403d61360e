/*
 * Turns the menu model into GTK widgets and routes each choice back to the shell. install_menu_bar
 * builds a whole new bar through render_item and render_children, which call each other for nested
 * submenus, and only then replaces the old bar. Shortcuts come from the role table for standard
 * items and from gtk_accelerator for others; editing roles only display theirs, while the rest are
 * bound in the window's accelerator group. An activated item passes its own copy of the model
 * entry to dispatch_menu_choice.
 */
#include "gtk/gtk_menu.hpp"

#include <cctype>

namespace shell::gtk {
namespace {

struct StandardRole {
    const char* role;
    const char* shortcut;  // GTK form, or null
    // When false, render_item returns null for the role and the menu simply lacks it.
    bool shown;
};

constexpr StandardRole STANDARD_ROLES[] = {
    {"about", nullptr, true},        {"services", nullptr, false},        {"hide", "<Control>h", true},
    {"hide-others", nullptr, false}, {"show-all", nullptr, false},        {"quit", "<Control>q", true},
    {"undo", "<Control>z", true},    {"redo", "<Control><Shift>z", true}, {"cut", "<Control>x", true},
    {"copy", "<Control>c", true},    {"paste", "<Control>v", true},       {"select-all", "<Control>a", true},
    {"fullscreen", "F11", true},     {"minimize", "<Control>m", true},    {"close-window", "<Control>w", true},
};

// The result points into the constant table, so it stays valid; null means the role is not listed,
// which render_item treats like one that is not shown.
const StandardRole* find_role(const std::string& role) {
    for (const auto& r : STANDARD_ROLES)
        if (role == r.role) return &r;
    return nullptr;
}

// What an activated widget needs. The item is a copy, so the model it was rendered from may change
// or go; the app is only pointed to and must outlive the widget.
struct Choice {
    AppHandle* app;
    MenuItem item;
};

void add_shortcut(GtkWidget* widget, GtkAccelGroup* group, const std::string& accelerator) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
    if (key == 0) return;  // a text GTK cannot read leaves the item without a shortcut
    gtk_widget_add_accelerator(widget, "activate", group, key, mods, GTK_ACCEL_VISIBLE);
}

// Shown beside the item but not bound: the page gets these keys (an editor keeps its own
// undo history and clipboard handling), and the item still works when chosen.
void show_shortcut(GtkWidget* widget, const std::string& accelerator) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
    // A menu item made with a label has a GtkAccelLabel as its child; the type check below leaves
    // any other child alone.
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
    if (key != 0 && GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
}

GtkWidget* render_item(AppHandle& app, const MenuItem& item, GtkAccelGroup* group);

GtkWidget* render_children(AppHandle& app, const std::vector<MenuItem>& children, GtkAccelGroup* group) {
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), group);
    for (const auto& child : children)
        if (GtkWidget* w = render_item(app, child, group)) gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    return menu;
}

GtkWidget* render_item(AppHandle& app, const MenuItem& item, GtkAccelGroup* group) {
    if (item.kind == MenuItem::Kind::Separator) return gtk_separator_menu_item_new();
    GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    if (item.kind == MenuItem::Kind::Submenu) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), render_children(app, item.children, group));
        return widget;
    }
    std::optional<std::string> shortcut;
    if (item.kind == MenuItem::Kind::Standard) {
        const StandardRole* role = find_role(item.id);
        if (!role || !role->shown) {
            // A new widget carries a floating reference. Sinking it first makes it an ordinary
            // one, so the unref really frees the widget that no menu will take.
            g_object_ref_sink(widget);
            g_object_unref(widget);
            return nullptr;
        }
        if (role->shortcut) shortcut = role->shortcut;
    } else if (item.accelerator) {
        // Text that cannot be converted gives no value here, and the item is shown without a
        // shortcut but still works.
        shortcut = gtk_accelerator(*item.accelerator);
    }
    if (shortcut && item.kind == MenuItem::Kind::Standard && editing_command_for(item.id))
        show_shortcut(widget, *shortcut);
    else if (shortcut)
        add_shortcut(widget, group, *shortcut);
    // The Choice belongs to the signal connection: the destroy callback deletes it when the
    // handler goes, normally with the widget.
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
            auto* choice = static_cast<Choice*>(data);
            dispatch_menu_choice(*choice->app, choice->item);
        }),
        new Choice{&app, item}, [](gpointer data, GClosure*) { delete static_cast<Choice*>(data); }, GConnectFlags{});
    return widget;
}

}  // namespace

// Splits the text at each plus sign, maps all parts but the last to GTK modifiers and takes the
// last as the key. Modifier names must match exactly, so "ctrl+n" gives none.
std::optional<std::string> gtk_accelerator(std::string_view accelerator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        auto plus = accelerator.find('+', start);
        parts.push_back(accelerator.substr(start, plus == std::string_view::npos ? plus : plus - start));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // "Ctrl++" names the plus key.
    if (parts.size() >= 2 && parts.back().empty() && parts[parts.size() - 2].empty()) {
        // "Ctrl++" splits into "Ctrl", "" and ""; dropping one empty part and naming the other
        // leaves "Ctrl" and "plus". A lone "+" becomes just "plus" in the same way.
        parts.pop_back();
        parts.back() = "plus";
    }
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto part = parts[i];
        if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control" || part == "Cmd" ||
            part == "Command")
            out += "<Control>";
        else if (part == "Shift")
            out += "<Shift>";
        else if (part == "Alt" || part == "Option")
            out += "<Alt>";
        else if (part == "Super" || part == "Meta")
            out += "<Super>";
        else
            return std::nullopt;
    }
    const auto key = parts.back();
    // Catches empty text and a trailing plus such as "Ctrl+", which has a modifier but no key.
    if (key.empty()) return std::nullopt;
    // Only single characters are lowered, "N" to "n"; longer names such as "F5" keep their
    // spelling. The cast keeps a negative char from reaching tolower, where it would be undefined.
    if (key.size() == 1)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    else
        out += key;
    // A trial parse: only whether GTK finds a key matters, and the text itself is returned.
    guint parsed = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(out.c_str(), &parsed, &mods);
    if (parsed == 0) return std::nullopt;
    return out;
}

// Also decides how a shortcut is treated: render_item shows it without binding it when this
// returns a command.
const char* editing_command_for(const std::string& role) {
    if (role == "undo") return "Undo";
    if (role == "redo") return "Redo";
    if (role == "cut") return "Cut";
    if (role == "copy") return "Copy";
    if (role == "paste") return "Paste";
    if (role == "select-all") return "SelectAll";
    return nullptr;
}

Result<void> install_menu_bar(AppHandle& app, GtkBox* box, GtkWidget*& current, const Menu& menu,
                              GtkAccelGroup* accel_group) {
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& top : menu.items)
        if (GtkWidget* w = render_item(app, top, accel_group)) gtk_menu_shell_append(GTK_MENU_SHELL(bar), w);
    // Null on the first call. Destroying the old bar also takes it out of the box, so the new one
    // does not end up beside it.
    if (current) gtk_widget_destroy(current);
    current = bar;
    gtk_box_pack_start(box, bar, FALSE, FALSE, 0);
    // Needed when the bar is replaced in a window already on screen, since new widgets start
    // hidden.
    gtk_widget_show_all(bar);
    return {};
}

}  // namespace shell::gtk
