#pragma once

// The contact-list subsystem: the roster window, subscriptions, the contacts' dialogs and
// portraits, and the contact pickers.
