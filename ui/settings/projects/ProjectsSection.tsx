import ComingSection from "../ComingSection.tsx";

export default function ProjectsSection() {
  return <ComingSection label="Projects" />;
}
