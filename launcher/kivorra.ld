/* Section layout of the delivered executable, in file order:
 *   .text   code: the launcher, its start-up and support code, zlib;
 *   .rdata  import tables only;
 *   .data   every other initialised or zero-filled datum (messages, names,
 *           zlib's tables, constants the compiler puts in read-only data);
 *   .data   a second one, readable, writable and executable: the program
 *           image's section, filled after the link (kvtool exe build);
 *   .rsrc   resources.
 * No relocation section: the executable is loaded at its preferred base.
 * Any input section not named here stops the link (--orphan-handling). */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
  }
  /* The linker finds the import directory and the import address table
     through the symbols named like their input sections; outside an output
     section called .idata they must be given here, as RVAs. */
  .rdata BLOCK(__section_alignment__) :
  {
    ".idata$2" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* The import directory's terminating entry. */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$4))
    ".idata$5" = ABSOLUTE(. - __image_base__);
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    ".idata$6" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data)
    *(SORT(.data$*))
    *(.rdata)
    *(SORT(.rdata$*))
    *(.bss)
    *(COMMON)
  }
  /* A distinct output section of the same name: the constraint keeps the
     linker from merging it into the one above. */
  .data BLOCK(__section_alignment__) : ONLY_IF_RW
  {
    KEEP (*(.kvimage))
  }
  .rsrc BLOCK(__section_alignment__) :
  {
    KEEP (*(.rsrc))
    KEEP (*(SORT(.rsrc$*)))
  }
  /DISCARD/ :
  {
    *(.rdata$zzz)
    *(.eh_frame*)
    *(.reloc)
    *(.debug*)
    *(.drectve)
    *(.note.GNU-stack)
    *(.comment)
  }
}
