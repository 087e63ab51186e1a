// Anchor of the core library, so it builds while its folders are still empty.
namespace quorbel { int coreAnchor = 0; }
