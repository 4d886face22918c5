#pragma once
// Fills the catalogue routes that the browsers serve (a facet's values, all albums, a tag's
// songs, a server playlist, the local imports), each only when no one filled it before, so
// that the browse landing's cards, the song options' tags and the playlist rows of every
// screen open them on the navigator they were tapped in. Called once at start-up.
// GUI thread.

class LocalFileHost;

// localFiles: handed to the local imports' browser.
void installBrowserRoutes(LocalFileHost* localFiles);
