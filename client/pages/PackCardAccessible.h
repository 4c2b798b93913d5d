#pragma once

class PackCard;

// Makes pack cards known to assistive tools: a card is a group named after its pack, and each
// of its painted buttons a push button of its own, named by its text (or its tooltip, for the
// download icon), described by the pack it acts on, and pressable.
void installPackCardAccessibility();

// Tells assistive tools that the card's button `index` has the focus now.
void announcePackCardFocus(PackCard* card, int index);
